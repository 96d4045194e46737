# The Source Control settings pane while git and the GitHub token check run: the main thread's longest stretch.
corvane_benchmark(bench_preferences_sourcecontrol PreferencesSourceControlBench.cpp LIBS corvane_ui_preferences)
