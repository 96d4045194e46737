# A long line pasted into the editors of the real pages, inside the main window.
corvane_benchmark(bench_page_paste PagePasteBench.cpp LIBS corvane_app Qt5::Test)
