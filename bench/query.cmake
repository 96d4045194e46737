# Live queries, their list model and observed rendering over the gallery's large seeded store.
if(TARGET corvane_gallery_views)
    corvane_benchmark(bench_query QueryBench.cpp LIBS corvane_gallery_views corvane_ui_foundation)
endif()
