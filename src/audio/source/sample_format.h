#pragma once
// Bit depth of a libsndfile format code, for the library's file analysis and the inspector.

// By the sub-format (the low 16 bits): 8-bit PCM signed or unsigned 8, 24-bit PCM 24, 32-bit PCM
// and float 32, double 64, anything else 16.
int BitsPerSample(int format);
