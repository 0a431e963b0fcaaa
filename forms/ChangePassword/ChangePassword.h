#pragma once

// Opens the software-password change dialog modally and frees it when it closes.
void ShowPasswordDialog();
