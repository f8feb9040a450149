// The translation unit the tests' precompiled headers are built from; it holds no code.
