#pragma once

// What an expression tree is evaluated against.
//
// A context maps variable names to value slots (indices handed out from 0 upward), holds the values, owns
// substitute expressions that stand in for single nodes, keeps per-context cached data of functions,
// supplies the random generator and owns the visitor that binds variables to it.
//
// Use: add the names, bind the tree once (QUV_bindExpression), then write `values` and call GetValue on
// the root as often as needed.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QUV_expression;
class QUV_expressionVisitor;
class QUV_randomGenerator;

// Data a function keeps between evaluations in one context.
class QUV_evalContextCacheItem {
public:
    virtual ~QUV_evalContextCacheItem() = default;
};

class QUV_evalContext {
public:
    using CacheMap = std::map<uint64_t, QUV_evalContextCacheItem*>;

    QUV_randomGenerator* generator = nullptr;  // not owned; set by the user of the context
    std::map<std::string, int32_t> variableIndex;
    std::vector<double> values;
    std::vector<QUV_expression*> substitutes;  // owned
    CacheMap cacheItems;                       // owned items
    CacheMap* cache;                           // this context's cacheItems, or a caller's
    QUV_expressionVisitor* binder;             // owned

    // An empty context with room for capacity values and a binder of this context.
    explicit QUV_evalContext(int32_t capacity = 0);
    QUV_evalContext(const QUV_evalContext&) = delete;
    QUV_evalContext& operator=(const QUV_evalContext&) = delete;
    ~QUV_evalContext();

    // The index of the name, or -1.
    int32_t FindVariable(const std::string& name) const;
    // The index of the name; a new name gets the next index and a 0.0 value.
    int32_t AddVariable(const std::string& name);
    // node.substituteIndex becomes the index of expression (owned from now on).
    void AddSubstitute(QUV_expression& node, QUV_expression* expression);
    // GetValue of substitutes[index] in this context; NaN for an index out of range.
    double EvaluateSubstitute(int32_t index);
    // The item stored under key in the map `cache` points to, or null.
    QUV_evalContextCacheItem* GetCacheItem(uint64_t key) const;
    // Deletes the item under key, if any, and stores item (owned) there.
    void SetCacheItem(uint64_t key, QUV_evalContextCacheItem* item);
    // Deletes the current binder and keeps binder (owned).
    void SetBinder(QUV_expressionVisitor* binder);
};
