// Placeholder until the vector kernels land.
