/*
 * Passes timeline activations on to the soundtrack, and updates as playing positions, except when
 * the quacks are silenced.
 */
#include "ShowEvents.h"

void StartMusicEvent::activate() { soundtrack.playMusic(track); }
void StartMusicEvent::update(float late) { soundtrack.setMusicPosition(late); }

void QuackChangeEvent::activate() { soundtrack.setQuacksPaused(paused); }

void QuackChangeEvent::update(float late)
{
    if (!paused)
        soundtrack.setQuacksTime(late);
}
