velmora_bench(chat_store LIBS velmora_ai velmora_core)
