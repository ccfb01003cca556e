.HE Project notes
.PL 66
.PN 1
.PC 33
Dear reader,

This† is† a† small† letter† written† to ç
show how a† file† of† plain† paragraphs ç
comes across, with its soft† line† ends ç
and its bold and underlined words.

†††††An indented paragraph starts five columns ç
in and carries on at the left margin ç
until its hard return.

.PA
Item	One
Item	Two

Yours,
The team
