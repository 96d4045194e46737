corvane_benchmark(bench_store StoreBench.cpp LIBS corvane_model)
