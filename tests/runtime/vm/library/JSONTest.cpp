// JSONTest
