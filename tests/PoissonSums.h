#pragma once

#include <cmath>
#include <cstdint>

// Poisson tail sums, term by term in long double, and the 95 % limits they define, found by
// bisection: a computation of its own that shares nothing with PoissonInterval's quantile
// search, for the tests to hold the program's intervals against.
namespace PoissonSums {

inline long double logTerm(std::int64_t k, long double mean)
{
    return -mean + static_cast<long double>(k) * std::log(mean) - std::lgamma(static_cast<long double>(k) + 1.0L);
}

// P(X ≤ n) for X of Poisson mean `mean` (> 0).
inline long double atMost(std::int64_t n, long double mean)
{
    long double sum = 0.0L;
    for (std::int64_t k = 0; k <= n; ++k)
        sum += std::exp(logTerm(k, mean));
    return sum;
}

// P(X ≥ n).
inline long double atLeast(std::int64_t n, long double mean)
{
    return n == 0 ? 1.0L : 1.0L - atMost(n - 1, mean);
}

// The mean at which `tail(mean)` (rising with the mean) reaches `chance`.
template<typename Tail>
double meanWhere(Tail tail, long double chance, long double high)
{
    long double low = 0.0L;
    for (int i = 0; i < 200; ++i) {
        const long double middle = (low + high) / 2.0L;
        (tail(middle) < chance ? low : high) = middle;
    }
    return double((low + high) / 2.0L);
}

// The exact central 95 % limits of n counts, in counts.
inline double lower95(std::int64_t n)
{
    if (n == 0)
        return 0.0;
    return meanWhere([n](long double mean) { return atLeast(n, mean); }, 0.025L, n);
}
inline double upper95(std::int64_t n)
{
    const long double high = n + 20.0L * std::sqrt(n + 1.0L) + 20.0L;
    return meanWhere([n](long double mean) { return 1.0L - atMost(n, mean); }, 0.975L, high);
}

} // namespace PoissonSums
