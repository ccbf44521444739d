velmora_bench(project_io LIBS velmora_core)
