#pragma once

#include <cstdint>

// One voicing of the delay engine. The engine copies a whole row when the character
// changes; the processor takes the names as the character choices and the editor takes
// the name and the two theme colours. Row order is saved in projects (the character is
// stored as its index), so rows must never be reordered.
struct CharacterPreset
{
    const char* name;
    std::uint32_t background; // ARGB
    std::uint32_t accent;     // ARGB

    float timeScale;
    float feedbackScale;
    bool pingPong;
    int tapCount;
    float tapDecay;
    float wowDepthMs;
    float wowRateHz;
    float flutterDepthMs;
    float flutterRateHz;
    float saturation;
    float minLowCutHz;
    float toneBaseHz;
    float toneBlend;
    int diffuserCount;
    float diffuserGain;
    float bitDepth;
    float holdFactor;
    float duckAmount;
    float stereoOffsetMs;
};

inline constexpr int numCharacters = 10;

// clang-format off
inline constexpr CharacterPreset characterPresets[numCharacters] = {
    //  name       background   accent      tScale fbScale ping   taps decay  wowMs wowHz flutMs flutHz  sat   minLC  toneHz  blend  dCnt dGain  bits hold  duck  offMs
    { "Tape",    0xFFF9EFD8u, 0xFFBE8B2Eu, 1.0f, 1.0f,  false, 1, 0.0f,  2.6f,  0.42f, 0.35f, 6.1f, 0.45f,  90.0f,  6200.0f, 0.55f, 0, 0.0f,  0.0f,  0.0f, 0.0f,  8.0f },
    { "Bucket",  0xFFF0F1DCu, 0xFF778A38u, 1.0f, 1.02f, false, 1, 0.0f,  0.9f,  0.28f, 0.22f, 4.3f, 0.55f, 140.0f,  3200.0f, 0.7f,  0, 0.0f, 10.0f,  0.0f, 0.0f, 12.0f },
    { "Digital", 0xFFE5EDF6u, 0xFF4477A3u, 1.0f, 1.0f,  false, 1, 0.0f,  0.0f,  0.0f,  0.0f,  0.0f, 0.0f,   30.0f, 18000.0f, 0.0f,  0, 0.0f,  0.0f,  0.0f, 0.0f,  0.0f },
    { "Ping",    0xFFDFF2EFu, 0xFF23907Fu, 1.0f, 1.0f,  true,  1, 0.0f,  0.35f, 0.31f, 0.0f,  0.0f, 0.12f,  80.0f, 11000.0f, 0.22f, 0, 0.0f,  0.0f,  0.0f, 0.0f,  0.0f },
    { "Diffuse", 0xFFEDE7F8u, 0xFF7659BEu, 1.0f, 1.0f,  false, 1, 0.0f,  0.8f,  0.24f, 0.0f,  0.0f, 0.18f,  70.0f,  9000.0f, 0.3f,  4, 0.72f, 0.0f,  0.0f, 0.0f, 14.0f },
    { "Drift",   0xFFFBE7F1u, 0xFFC05691u, 1.0f, 0.98f, false, 1, 0.0f,  5.2f,  0.19f, 1.1f,  3.4f, 0.2f,   60.0f, 10000.0f, 0.25f, 1, 0.55f, 0.0f,  0.0f, 0.0f, 10.0f },
    { "Multi",   0xFFF7F0DAu, 0xFFAD8F35u, 1.0f, 0.9f,  false, 4, 0.62f, 0.45f, 0.33f, 0.0f,  0.0f, 0.15f,  90.0f, 12000.0f, 0.18f, 0, 0.0f,  0.0f,  0.0f, 0.0f,  6.0f },
    { "Dub",     0xFFE6F2DFu, 0xFF4F8F35u, 1.0f, 1.12f, false, 1, 0.0f,  1.4f,  0.36f, 0.3f,  5.2f, 0.6f,  220.0f,  4200.0f, 0.62f, 1, 0.48f, 0.0f,  0.0f, 0.0f, 16.0f },
    { "Crush",   0xFFFCE9E2u, 0xFFC75F3Cu, 1.0f, 1.0f,  false, 1, 0.0f,  0.2f,  0.51f, 0.0f,  0.0f, 0.35f, 110.0f,  7000.0f, 0.4f,  0, 0.0f,  8.0f,  4.0f, 0.0f,  4.0f },
    { "Duck",    0xFFE8EAF7u, 0xFF5C63A8u, 1.0f, 1.0f,  false, 1, 0.0f,  0.3f,  0.27f, 0.0f,  0.0f, 0.1f,   70.0f, 12000.0f, 0.2f,  0, 0.0f,  0.0f,  0.0f, 0.85f, 0.0f },
};
// clang-format on
