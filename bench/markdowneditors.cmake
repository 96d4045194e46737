corvane_benchmark(bench_markdown_editors MarkdownEditorsBench.cpp
                  LIBS corvane_ui_transcript corvane_ui_sourcecontrol corvane_ui_overview corvane_ui_design)
