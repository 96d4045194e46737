# The activity feed over a long history.
corvane_benchmark(bench_tools ToolsBench.cpp LIBS corvane_ui_tools)
