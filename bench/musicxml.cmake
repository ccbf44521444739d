velmora_bench(musicxml LIBS velmora_score)
