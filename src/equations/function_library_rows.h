#pragma once

// What the function table shares with its random half: the evaluators of the random rows and the
// buffer both use for argument values.

#include <cstddef>
#include <vector>

#include "equations/function_library.h"

// Argument values of one evaluation: on the stack up to Inline values, on the heap beyond, so that
// evaluating a call allocates nothing for the usual short argument lists.
template <size_t Inline>
class QUV_valueBuffer {
public:
    explicit QUV_valueBuffer(size_t n) {
        if (n > Inline) {
            heap.resize(n);
            data = heap.data();
        }
    }
    double& operator[](size_t i) { return data[i]; }
    double* get() { return data; }

private:
    double local[Inline];
    std::vector<double> heap;
    double* data = local;
};

double QUV_evalBernoulli(const QUV_stdFunctionCall& call);
double QUV_evalBeta(const QUV_stdFunctionCall& call);
double QUV_evalBinomial(const QUV_stdFunctionCall& call);
double QUV_evalCustomPdf(const QUV_stdFunctionCall& call);
double QUV_evalDiscrete(const QUV_stdFunctionCall& call);
double QUV_evalExponential(const QUV_stdFunctionCall& call);
double QUV_evalGamma(const QUV_stdFunctionCall& call);
double QUV_evalLognormal(const QUV_stdFunctionCall& call);
double QUV_evalMetalog(const QUV_stdFunctionCall& call);
double QUV_evalMetalogA(const QUV_stdFunctionCall& call);
double QUV_evalNormal(const QUV_stdFunctionCall& call);
double QUV_evalPoisson(const QUV_stdFunctionCall& call);
double QUV_evalSteps(const QUV_stdFunctionCall& call);
double QUV_evalTriangular(const QUV_stdFunctionCall& call);
double QUV_evalTruncNormal(const QUV_stdFunctionCall& call);
double QUV_evalUniform(const QUV_stdFunctionCall& call);
double QUV_evalUniformInt(const QUV_stdFunctionCall& call);
double QUV_evalWeibull(const QUV_stdFunctionCall& call);

// Poisson and binomial draws for parameters where the direct methods of the generator fail or take
// too long (see the definitions for the methods and their ranges).
double QUV_poissonDraw(QUV_randomGenerator& generator, double lambda);
double QUV_binomialDraw(QUV_randomGenerator& generator, double n, double p);
