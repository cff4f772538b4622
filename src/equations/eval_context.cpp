/*
 * Backs one evaluation context: names map to slots in values, and the substitutes, cached items
 * and binder are deleted with it. A name's index is the length of values when it was added, so
 * variableIndex and values have to grow together, as AddVariable does.
 */
#include "equations/eval_context.h"

#include <limits>

#include "equations/expression.h"
#include "equations/expression_visitor.h"

QUV_evalContext::QUV_evalContext(int32_t capacity)
    : cache(&cacheItems), binder(new QUV_expressionBinder(this)) {
    if (capacity > 0) values.reserve(static_cast<size_t>(capacity));
}

QUV_evalContext::~QUV_evalContext() {
    // This walks cacheItems, not the map that cache points to, so items stored in a caller's map
    // outlive the context.
    for (auto& [key, item] : cacheItems) delete item;
    for (QUV_expression* substitute : substitutes) delete substitute;
    delete binder;
}

int32_t QUV_evalContext::FindVariable(const std::string& name) const {
    auto found = variableIndex.find(name);
    return found == variableIndex.end() ? -1 : found->second;
}

int32_t QUV_evalContext::AddVariable(const std::string& name) {
    auto [slot, inserted] = variableIndex.try_emplace(name, static_cast<int32_t>(values.size()));
    if (inserted) values.push_back(0.0);
    return slot->second;
}

void QUV_evalContext::AddSubstitute(QUV_expression& node, QUV_expression* expression) {
    node.substituteIndex = static_cast<int32_t>(substitutes.size());
    substitutes.push_back(expression);
}

double QUV_evalContext::EvaluateSubstitute(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= substitutes.size() || substitutes[index] == nullptr) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return substitutes[index]->GetValue(this);
}

QUV_evalContextCacheItem* QUV_evalContext::GetCacheItem(uint64_t key) const {
    auto found = cache->find(key);
    return found == cache->end() ? nullptr : found->second;
}

void QUV_evalContext::SetCacheItem(uint64_t key, QUV_evalContextCacheItem* item) {
    auto [slot, inserted] = cache->try_emplace(key, item);
    if (!inserted) {
        // Storing the same item again must not delete it.
        if (slot->second != item) delete slot->second;
        slot->second = item;
    }
}

void QUV_evalContext::SetBinder(QUV_expressionVisitor* newBinder) {
    // Without this check, setting the current binder again would delete the object being kept.
    if (newBinder == binder) return;
    delete binder;
    binder = newBinder;
}
