# The settings window with its ten panes, one frame of the onboarding's hello, and the main thread
# while the checklist validates.
corvane_benchmark(bench_onboarding OnboardingBench.cpp LIBS corvane_ui_onboarding corvane_ui_preferences)
