# The new-branch sheet over many branches: filtering per keystroke and opening on a big repository.
corvane_benchmark(bench_sheets SheetsBench.cpp LIBS corvane_ui_sheets)
