#pragma once

class QLineEdit;

// Keeps the widest key of four characters in view in the key field, now and whenever
// its style polishes it or its style or font changes.
void KeepKeyTextInView(QLineEdit& field);
