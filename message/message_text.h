// Message text output: the page's lines and their reveal.
#pragma once

// Clears the page's text (the four lines); with `closeFrame` the message frame's text goes too.
void ClearMessagePage(int closeFrame);
