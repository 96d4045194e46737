# A bare Qt window, for bench/startup-vs-bare-window.sh to hold the application's start against.
add_executable(bench_bare_window BareWindow.cpp)
corvane_target_defaults(bench_bare_window)
target_link_libraries(bench_bare_window PRIVATE Qt5::Widgets)
add_dependencies(corvane_benchmarks bench_bare_window)
