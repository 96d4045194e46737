corvane_benchmark(bench_store StoreBench.cpp)
