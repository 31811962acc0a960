#pragma once
// A display that goes away (its server ended, its connection broke) takes the window and its GL
// context with it, and the window library then ends the process. From this call on, such an end
// first removes what the run was writing and says why it ended (see EndCutShort).
void EndWhenTheDisplayIsLost();
