// A small deterministic generator for test and benchmark data.
#pragma once

#include <cstdint>

struct Random {
    uint32_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};
