velmora_bench(midi_render LIBS velmora_audio)
