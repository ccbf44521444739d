velmora_bench(midi_import LIBS velmora_core)
