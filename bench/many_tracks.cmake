velmora_bench(many_tracks LIBS velmora_core)
