# A bare Qt window, for bench/startup-vs-bare-window.sh to hold the application's start against.
add_executable(bench_bare_window BareWindow.cpp)
corvane_target_defaults(bench_bare_window)
target_link_libraries(bench_bare_window PRIVATE Qt5::Widgets)
add_dependencies(corvane_benchmarks bench_bare_window)

# The store of 100,000 messages for that comparison's returning start (the library is in app.cmake).
add_executable(bench_startup_store StartupStoreTool.cpp)
corvane_target_defaults(bench_startup_store)
target_link_libraries(bench_startup_store PRIVATE corvane_bench_startup_store)
add_dependencies(corvane_benchmarks bench_startup_store)

# Times the start to the mapped window for that comparison, from the X server's events.
find_package(X11 REQUIRED COMPONENTS xcb)
add_executable(bench_first_window FirstWindow.cpp)
corvane_target_defaults(bench_first_window)
target_link_libraries(bench_first_window PRIVATE X11::xcb)
add_dependencies(corvane_benchmarks bench_first_window)
