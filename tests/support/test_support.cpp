// Test doubles shared by the test programs live in this folder.
