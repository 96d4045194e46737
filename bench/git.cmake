corvane_benchmark(bench_git GitStatusBench.cpp LIBS corvane_git)
