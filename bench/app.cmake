corvane_benchmark(bench_app AppBench.cpp LIBS corvane_app)
