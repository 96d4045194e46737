# The sidebar model over a store of many projects, workspaces and chats.
if(TARGET corvane_ui_sidebar)
    corvane_benchmark(bench_sidebar SidebarBench.cpp LIBS corvane_ui_sidebar)
endif()
