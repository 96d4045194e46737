# Terminals: listing a shell's descendants over a large process tree, opening a terminal and
# ending a panel of them.
corvane_benchmark(bench_terminals TerminalsBench.cpp LIBS corvane_ui_terminals)
