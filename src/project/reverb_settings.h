#pragma once
// The settings of the room effect as a project keeps them; the engine's reverb follows them.

struct ReverbSettings {
    float size = 0.5f;
    float decay = 0.5f;
    float damping = 0.3f;
    float preDelay = 0.015f;  // seconds
    float diffusion = 0.7f;
    float modulation = 0.5f;
    bool enabled = true;
    float groupSends[16] = {0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f,
                            0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f};  // send per bus
    float macro = 0.65f;      // the mixer's one-knob space setting
};
