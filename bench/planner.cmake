# The planner's views and board over a store of 2,000 issues with labels and checklists.
if(TARGET corvane_ui_tools)
    corvane_benchmark(bench_planner PlannerBench.cpp LIBS corvane_ui_tools corvane_ui_planner Qt5::Test)
endif()
