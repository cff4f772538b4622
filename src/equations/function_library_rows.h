#pragma once

// Evaluators of the random rows of the function table, shared between the table and its random half.

#include "equations/function_library.h"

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
