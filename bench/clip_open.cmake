velmora_bench(clip_open LIBS velmora_editor)
