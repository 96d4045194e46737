# The branch picker over many branches and the connect panel's filter.
corvane_benchmark(bench_pullrequests PullRequestBench.cpp LIBS corvane_ui_sourcecontrol)
