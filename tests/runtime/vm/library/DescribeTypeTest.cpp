// DescribeTypeTest
