# The archive tabs of the settings window over a store with many archived chats and messages.
corvane_benchmark(bench_archive ArchiveBench.cpp LIBS corvane_ui_preferences)
