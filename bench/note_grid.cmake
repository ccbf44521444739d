velmora_bench(note_grid LIBS velmora_editor)
