corvane_benchmark(bench_files FilesBench.cpp LIBS corvane_git)
