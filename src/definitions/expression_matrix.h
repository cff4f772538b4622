#pragma once

// A dense table of expression trees, one per configuration of a multi-attribute utility node's
// decision parents. Storage order is that of QUV_doubleMatrix: the last dimension varies fastest,
// stride(n-1) = 1 and stride(i) = stride(i+1) * size(i+1); a table without sizes has one cell.
//
// The shape operations mirror the QUV_doubleMatrix operations of the same name and return their
// status; on failure the table is unchanged. New cells that the matching double-table operation would
// fill with 0 receive copies of cell 0's expression.

#include <memory>
#include <vector>

#include "core/array.h"

class QUV_doubleMatrix;
class QUV_expression;

class QUV_expressionMatrix {
public:
    // Every cell the constant 0.
    explicit QUV_expressionMatrix(const QUV_intArray& sizes = QUV_intArray());
    QUV_expressionMatrix(const QUV_expressionMatrix& other);
    QUV_expressionMatrix& operator=(const QUV_expressionMatrix& other);
    ~QUV_expressionMatrix();

    const QUV_intArray& GetDimensions() const { return sizes_; }
    const QUV_intArray& GetStrides() const { return strides_; }
    int GetSize() const { return static_cast<int>(cells_.size()); }
    bool HasSameDimensions(const QUV_expressionMatrix& other) const;

    const QUV_expression* Get(int index) const { return cells_[index].get(); }
    QUV_expression* GetForEdit(int index) { return cells_[index].get(); }
    // Takes ownership; a null expression becomes the constant 0.
    void Set(int index, QUV_expression* expression);

    int InsertDimension(int position, int size);
    int AppendPosition(int dimension);
    int ShiftPositionsUp(int dimension, int position);
    int ShiftPositionsDown(int dimension, int position);
    int RemoveLastPosition(int dimension);
    int RemoveDimension(int dimension, int position);
    int ReorderPositions(int dimension, const QUV_intArray& order);
    int ReorderDimensions(const QUV_intArray& permutation);

private:
    struct Deleter {
        void operator()(QUV_expression* e) const;
    };
    using Cell = std::unique_ptr<QUV_expression, Deleter>;

    void SetShape(const QUV_intArray& sizes);
    // Runs op on a table whose value i is i, then moves every cell to the position op gave its index.
    template <class Op>
    int RemapCells(Op op);

    std::vector<Cell> cells_;
    QUV_intArray sizes_;
    QUV_intArray strides_;
};
