# The project overview page over a large project, and typing in a large memory file.
corvane_benchmark(bench_overview_page OverviewPageBench.cpp LIBS corvane_ui_overview)
