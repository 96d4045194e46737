# The store a returning user's start is measured with, shared by the start-up benchmark and the
# start-up comparison (bench/startup-vs-bare-window.sh).
add_library(corvane_bench_startup_store STATIC StartupStore.cpp)
corvane_target_defaults(corvane_bench_startup_store)
target_link_libraries(corvane_bench_startup_store PUBLIC corvane_model corvane_platform)

corvane_benchmark(bench_app AppBench.cpp LIBS corvane_app corvane_bench_startup_store)
