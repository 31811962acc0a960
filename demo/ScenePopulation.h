#pragma once
// The random and quasi-random sources of the island's population.
#include <boost/random/linear_congruential.hpp>
#include <boost/random/uniform_real_distribution.hpp>

// The 48-bit generator of POSIX lrand48 with a uniform draw in [0, 1) as single-precision floats:
// seeding with s starts from s · 65536 + 0x330E, and a draw that rounds to 1 is drawn again.
class RandomSource {
public:
    explicit RandomSource(int seed);
    float next();

    boost::random::rand48 engine;

private:
    boost::random::uniform_real_distribution<float> unit{0.0f, 1.0f};
};

// The radical inverse of n in the given base (0 for n = 0), in single precision.
float Halton(unsigned n, unsigned base);
