corvane_benchmark(bench_chatview ChatViewBench.cpp LIBS corvane_ui_chat corvane_app)
corvane_benchmark(bench_longreply LongReplyBench.cpp LIBS corvane_ui_chat)
# The fake claude plays the turns.
add_dependencies(bench_longreply fake_agent)
# The long replies are the shapes the tests open.
target_include_directories(bench_chatview PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
