// Keeps a layer library valid before its first source file exists.
