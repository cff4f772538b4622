#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "equations/function_library_metalog.h"
#include "inference/random_generator.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// A copy of a generator continues its stream, so the copy's next uniform is the one Metalog draws.
TEST(RandomGeneratorMetalog, AppliesTheBoundTransformToTheQuantileOfOneUniform) {
    const double a[4] = {0.3, 0.9, -0.2, 0.5};
    struct Case {
        double lower, upper;
    };
    // 1e308 * 10 overflows to +inf: a bound beyond the largest double counts as infinite.
    for (const Case& c :
         {Case{-kInf, kInf}, Case{1, kInf}, Case{-kInf, 4}, Case{1, 4}, Case{-kInf, 1e308 * 10}}) {
        QUV_randomGenerator g(31);
        for (int i = 0; i < 20; ++i) {
            QUV_randomGenerator copy = g;
            const double q = QUV_metalogQuantile(4, a, copy.Uniform());
            double expected = q;
            if (std::isfinite(c.lower) && std::isfinite(c.upper))
                expected = (c.upper * std::exp(q) + c.lower) / (std::exp(q) + 1);
            else if (std::isfinite(c.lower))
                expected = c.lower + std::exp(q);
            else if (std::isfinite(c.upper))
                expected = c.upper - std::exp(-q);
            EXPECT_EQ(g.Metalog(4, a, c.lower, c.upper), expected);
            EXPECT_EQ(g.Next(), copy.Next());  // exactly one uniform was drawn
        }
    }
}

TEST(RandomGeneratorMetalog, BadParametersGiveNaNWithoutDrawing) {
    const double a[2] = {0, 1};
    QUV_randomGenerator g(3), untouched(3);
    EXPECT_TRUE(std::isnan(g.Metalog(1, a, -kInf, kInf)));
    EXPECT_TRUE(std::isnan(g.Metalog(2, a, 5, 5)));
    EXPECT_TRUE(std::isnan(g.Metalog(2, a, 6, 5)));
    EXPECT_TRUE(std::isnan(g.Metalog(2, nullptr, 0, 1)));
    EXPECT_EQ(g.Next(), untouched.Next());
}

}  // namespace
