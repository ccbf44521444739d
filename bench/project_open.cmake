velmora_bench(project_open LIBS velmora_core)
